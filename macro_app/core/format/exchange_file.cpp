#include "exchange_file.h"

#include "entries.h"
#include "entry_reader.h"

using namespace entry_reader;

namespace {

// An exchange file's macro: its name and its steps with new identifiers.
template <class A>
std::optional<ImportedMacros> exchange_macros(typename A::Ref root, const QString& now,
                                              QString* error) {
    static constexpr std::array<std::string_view, 3> kNames = {"name", "steps", "macros"};
    const auto [name, steps, macros] = members<A>(root, kNames);
    ImportedMacros imported;
    // The program's own state file: every macro in it, each under new identifiers.
    if (macros && A::kind(*macros) == Kind::array) {
        imported.from_state_file = true;
        A::for_each_element(*macros, [&](typename A::Ref entry) {
            if (A::kind(entry) != Kind::object) return;
            Macro macro = read_macro<A>(entry, now);
            macro.id = Id::create();
            for (Step& step : macro.steps) step.id = Id::create();
            macro.created_at = macro.updated_at = now;
            imported.macros.append(std::move(macro));
        });
        if (imported.macros.isEmpty()) {
            if (error) *error = QStringLiteral("в файле данных программы нет сценариев");
            return std::nullopt;
        }
        return imported;
    }
    Macro macro;
    macro.name = name ? text<A>(*name) : QString();
    if (macro.name.isEmpty()) macro.name = QStringLiteral("Импортированный сценарий");
    macro.created_at = macro.updated_at = now;
    if (steps) macro.steps = steps_with_new_ids<A>(*steps);
    imported.macros.append(std::move(macro));
    return imported;
}

}  // namespace

QByteArray write_macro_text(const Macro& macro) {
    TextWriter w;
    w.reserve(entries_text_size(size_t(macro.steps.size())));
    write_macro_entry(w, macro);
    const std::string_view text = w.result();
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::optional<ImportedMacros> read_import_text(const QByteArray& bytes, const QString& now,
                                               QString* error) {
    // Read straight from the parsed document, as the state file is: a tree of JSON values first
    // would take several times the time and memory of a large recording.
    const std::string_view bom = "\xEF\xBB\xBF";
    const qsizetype skip = bytes.startsWith(bom) ? qsizetype(bom.size()) : 0;
    simdjson::dom::parser parser;
    const simdjson::padded_string input(bytes.constData() + skip, size_t(bytes.size() - skip));
    const Parsed root = parse_json(parser, input, kTakenDepth, error);
    if (!root.dom && !root.kept) return std::nullopt;
    if (!root.is_object()) {
        if (error) *error = QStringLiteral("в файле не объект JSON");
        return std::nullopt;
    }
    return root.dom ? exchange_macros<DomAccess>(*root.dom, now, error)
                    : exchange_macros<JsonAccess>(&*root.kept, now, error);
}
