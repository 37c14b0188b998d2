// Constant tables shared by several modules: the section keyword list of the
// tokenizer and the statement model, the statement-kind keywords, the field
// type names. Each block below belongs to the module named in its heading.
#pragma once

#include <array>
#include <string_view>

namespace lumbra {

// ---- SQL sections (tokenizer, statement model) ----

// ---- Statement kinds (statement model) ----

// ---- Field type names (type translation) ----

}  // namespace lumbra
