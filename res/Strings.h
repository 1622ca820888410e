#pragma once
// The string table.
#include <string>

namespace res {

// The string table: the text of a string resource, empty when there is none under the id.
std::string LoadString(int stringId);

}  // namespace res
