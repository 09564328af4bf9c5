// SPDX-License-Identifier: MIT
// JsonWriter: JSON text with its separators; its strings are escaped by EscapeText.
#include "app/JsonWriter.h"

#include "app/EscapedText.h"

namespace parcelon {

// EscapeText gives only the inside of the literal, with any quote in it escaped, so the two added
// here are the only bare ones.
std::string JsonString(std::string_view bytes) { return "\"" + EscapeText(bytes, EscapeStyle::Json) + "\""; }

// Puts in the comma due before a key or value. A value right after its key gets none, and neither
// does the outermost value. For {"a":1,"b":2}, key a finds false and sets it to true, 1 only
// clears afterKey, and key b finds true and writes the comma.
void JsonWriter::BeforeValue() {
    if (afterKey) {
        afterKey = false;
        return;
    }
    if (opened.empty()) return;
    if (opened.back()) text += ',';
    opened.back() = true;
}

JsonWriter& JsonWriter::BeginObject() {
    BeforeValue();
    text += '{';
    // Pushed after BeforeValue, which must still see the entry of the enclosing object or array.
    opened.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    text += '}';
    // Needs a matching Begin, since pop_back on an empty vector is undefined.
    opened.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    BeforeValue();
    text += '[';
    opened.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    text += ']';
    opened.pop_back();
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
    BeforeValue();
    text += JsonString(name);
    text += ':';
    // Set last, as BeforeValue would take the key itself for a value.
    afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view bytes) {
    BeforeValue();
    text += JsonString(bytes);
    return *this;
}

JsonWriter& JsonWriter::Number(std::uint64_t value) {
    BeforeValue();
    text += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    BeforeValue();
    text += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    BeforeValue();
    text += "null";
    return *this;
}

}  // namespace parcelon
