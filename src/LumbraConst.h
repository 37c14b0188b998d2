// Constant tables shared by several modules: the section keyword list of the
// tokenizer and the statement model, the statement-kind keywords, the field
// type names. Each block below belongs to the module named in its heading.
#pragma once

#include <array>
#include <string_view>

namespace lumbra {

// ---- SQL sections (tokenizer, statement model) ----

// The section keywords of a SELECT, in statement order. The tokenizer tests
// them at the start of every word (so only these become keyword tokens); the
// statement model names its sections by them. A ";" always scans as its own
// token, so only the first seven ever make keyword tokens.
inline constexpr std::array<std::string_view, 8> SQLSectionKeywords = {
    "SELECT", "FROM", "WHERE", "GROUP BY", "HAVING", "ORDER BY", "LIMIT", ";",
};

// ---- Statement kinds (statement model) ----

// ---- Field type names (type translation) ----

}  // namespace lumbra
