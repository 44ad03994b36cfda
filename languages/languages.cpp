// Looking rows up and joining their texts.
#include "languages.h"

namespace languages {

const Language *byCode(std::string_view code, std::span<const Language> rows) {
    for (const Language &row : rows)
        if (code == row.code) return &row;
    return nullptr;
}

const Language &fallback(std::span<const Language> rows) {
    const Language *english = byCode("en", rows);
    return english ? *english : rows.front();
}

const Language &byId(long langId, std::span<const Language> rows) {
    return langId >= 0 && size_t(langId) < rows.size() ? rows[size_t(langId)] : fallback(rows);
}

std::string listed(const char *Language::*field, const char *separator, const char *lastSeparator,
                   std::span<const Language> rows) {
    std::string out;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out += lastSeparator && i + 1 == rows.size() ? lastSeparator : separator;
        out += rows[i].*field;
    }
    return out;
}

std::string everyLanguage(const char *Language::*text, std::span<const Language> rows) {
    std::string out;
    for (const Language &row : rows)
        out += (out.empty() ? "" : " / ") + std::string(row.*text);
    return out;
}

} // namespace languages
