// The string table.
#include "res/Strings.h"

#include "res/Resource.h"

namespace res {

std::string LoadString(int stringId) {
    switch (stringId) {
        case id::kAboutString:
            return "&About Quintarra...";
        default:
            return {};
    }
}

}  // namespace res
