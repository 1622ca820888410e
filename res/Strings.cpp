// The string table.
#include "res/Strings.h"

#include "res/Id.h"

namespace res {

// Picks a fixed text by its id and returns it as a new string.
std::string LoadString(int stringId) {
    switch (stringId) {
        case id::kAboutString:
            return "&About Quintarra...";
        default:
            return {};
    }
}

}  // namespace res
