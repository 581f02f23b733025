#pragma once

#include <array>
#include <string_view>
#include <vector>

namespace pellary {

// The schema versions of the clip database, recorded in SQLite's user_version.
enum class PellaryMigration : int { version1 = 1 };

// Run on every opening, outside any transaction, in this order.
const std::array<std::string_view, 4>& connectionPragmas();
// Run once in the life of a database file, in one transaction, in this order.
const std::array<std::string_view, 18>& version1Statements();

// The statements of one version, in order.
std::vector<std::string_view> statements(PellaryMigration migration);

}  // namespace pellary
