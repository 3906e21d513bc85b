/*
 * Parses JSON text in up to two passes: simdjson goes first, and on a number error nlohmann's SAX
 * parser reads the text again through a handler that forwards events to a DOM builder, counts
 * nesting and keeps oversized whole numbers as text. The result holds one of the two documents, or
 * neither after a failure. A caller that wants an owned value gets it by conversion from whichever
 * is set.
 */
#include "json_reader.h"

#include <algorithm>

#include "json_access.h"

using namespace json_access;

namespace {

// Builds the document as nlohmann's reader does, except that a whole number beyond 64 bits is
// kept as its text, and nesting as deep as `depth` is refused.
class KeepingLargeNumbers {
public:
    KeepingLargeNumbers(Json& result, size_t depth) : _dom(result, false), _depth(depth) {}
    bool null() { return _dom.null(); }
    bool boolean(bool v) { return _dom.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return _dom.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return _dom.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& text) {
        // nlohmann reports a whole number that fits no 64-bit type as a float, with its source
        // text. 18446744073709551616 has no point or exponent, so its digits are kept; 1.5 and 1e3
        // go on as doubles.
        if (text.find_first_of(".eE") != std::string::npos) return _dom.number_float(v, text);
        Json kept = kept_number(text);
        return _dom.binary(kept.get_binary());
    }
    bool string(Json::string_t& v) { return _dom.string(v); }
    bool binary(Json::binary_t& v) { return _dom.binary(v); }
    // With a depth of 3, two nested containers pass and the third returns false, which ends the
    // parse.
    bool start_object(size_t n) { return ++_level < _depth && _dom.start_object(n); }
    bool key(Json::string_t& v) { return _dom.key(v); }
    bool end_object() {
        --_level;
        return _dom.end_object();
    }
    bool start_array(size_t n) { return ++_level < _depth && _dom.start_array(n); }
    bool end_array() {
        --_level;
        return _dom.end_array();
    }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

private:
    nlohmann::detail::json_sax_dom_parser<Json> _dom;
    size_t _depth;
    size_t _level = 0;
};

}  // namespace

Parsed json_access::parse_json(simdjson::dom::parser& parser, const simdjson::padded_string& text,
                               size_t depth, QString* error) {
    auto fail = [&](const char* message) {
        if (error) *error = QString::fromUtf8(message);
        return Parsed{};
    };
    if (text.size() >= 3 && std::string_view(text.data(), 3) == "\xEF\xBB\xBF")
        return fail("Файл начинается с метки порядка байтов (BOM).");
    // Allocating here is what sets the nesting limit for the parse below.
    if (parser.allocate(std::max(text.size(), simdjson::dom::MINIMAL_DOCUMENT_CAPACITY), depth) !=
        simdjson::SUCCESS)
        return fail("Не хватает памяти, чтобы прочитать файл.");
    const auto result = parser.parse(text);
    if (result.error() == simdjson::UTF8_ERROR) return fail("Файл не в кодировке UTF-8.");
    if (result.error() == simdjson::NUMBER_ERROR) {
        Json kept;
        KeepingLargeNumbers sax(kept, depth);
        // A refusal here, for syntax or depth, falls through to the general JSON message.
        if (Json::sax_parse(text.data(), text.data() + text.size(), &sax)) return {{}, kept};
    }
    if (result.error()) return fail("Файл не является корректным JSON.");
    return {result.value_unsafe(), {}};
}

bool json_flag(const Json& value) {
    return flag<JsonAccess>(&value);
}

std::optional<qint64> json_whole_number(const Json& value) {
    return whole_number<JsonAccess>(&value);
}

QString json_text(const Json& value) {
    return text<JsonAccess>(&value);
}

std::optional<Json> read_json_text(const QByteArray& bytes, QString* error) {
    simdjson::dom::parser parser;
    const simdjson::padded_string text(bytes.constData(), size_t(bytes.size()));
    Parsed root = parse_json(parser, text, kTakenDepth, error);
    // The element points into the local parser, so it is copied into a Json before returning.
    if (root.dom) return to_json<DomAccess>(*root.dom);
    return std::move(root.kept);
}
