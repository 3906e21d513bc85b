/*
 * Turns a list of steps into a JSON array and reads such text back. Reading parses once, finds the
 * step array in whichever form the parser returned, and lets the shared entry rules build the
 * steps. Parse errors and texts without steps end in the same failure.
 */
#include "clipboard_steps.h"

#include "entries.h"
#include "entry_reader.h"

using namespace entry_reader;

QByteArray write_steps_text(const QList<Step>& steps) {
    TextWriter w;
    w.reserve(entries_text_size(size_t(steps.size())));
    w.begin_array();
    for (const Step& step : steps) write_step_entry(w, step);
    w.end_array();
    const std::string_view text = w.result();
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::optional<QList<Step>> read_steps_text(const QByteArray& bytes, QString* error) {
    simdjson::dom::parser parser;
    const simdjson::padded_string text(bytes.constData(), size_t(bytes.size()));
    const Parsed root = parse_json(parser, text, kTakenDepth, nullptr);
    QList<Step> steps;
    if (root.dom && root.dom->is_array()) {
        steps = steps_with_new_ids<DomAccess>(*root.dom);
    } else if (root.dom && root.dom->is_object()) {
        const auto found = (*root.dom)["steps"];
        if (!found.error()) steps = steps_with_new_ids<DomAccess>(found.value_unsafe());
    } else if (root.kept) {
        // An object without "steps" is passed on itself; as it is no array, it gives an empty list
        // and fails below.
        const Json* array = root.kept->is_object() && root.kept->contains("steps")
                                ? &(*root.kept)["steps"]
                                : &*root.kept;
        steps = steps_with_new_ids<JsonAccess>(array);
    }
    if (steps.isEmpty()) {
        if (error) *error = QStringLiteral("В буфере обмена нет шагов сценария.");
        return std::nullopt;
    }
    return steps;
}
