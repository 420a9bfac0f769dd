/*
 * Formats a site's numeric identifier as decimal text, zero-padded to ten digits.
 */
#include "tools/commsim/SiteSettings.h"

#include <cstdio>

namespace identsrv::commsim {

std::string IdentifierText(uint32_t identifier) {
    char text[16];
    std::snprintf(text, sizeof text, "%010u", identifier);
    return text;
}

}  // namespace identsrv::commsim
