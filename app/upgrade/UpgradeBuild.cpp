// The values come from the compiler's command line (see app/CMakeLists.txt).
#include "app/upgrade/UpgradeBuild.h"

#ifndef TIDEWELL_VERSION
#define TIDEWELL_VERSION "2006"
#endif
#ifndef TIDEWELL_UPDATE_PUBLIC_KEY
#define TIDEWELL_UPDATE_PUBLIC_KEY ""
#endif

const char* BuiltInVersionText() { return TIDEWELL_VERSION; }
const char* BuiltInPublicKeyHex() { return TIDEWELL_UPDATE_PUBLIC_KEY; }
