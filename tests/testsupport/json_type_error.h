// Which of the JSON library's type errors a statement raises, so tests can pin the exact id.
#pragma once

#include <nlohmann/json.hpp>

namespace qx::test {

// The type error id the statement raises; 0 when it raises none.
template <typename Statement>
int typeErrorOf(Statement&& statement) {
    try {
        statement();
    } catch (const nlohmann::json::type_error& e) {
        return e.id;
    }
    return 0;
}

}  // namespace qx::test
