# Writes the test copies' build-settings source: the throwaway public key (hex, the first line
# of PUBLIC_KEY_FILE) as TIDEWELL_UPDATE_PUBLIC_KEY, then the program's own UpgradeBuild.cpp.
file(STRINGS ${PUBLIC_KEY_FILE} key LIMIT_COUNT 1)
file(WRITE ${OUTPUT}
  "#define TIDEWELL_UPDATE_PUBLIC_KEY \"${key}\"\n#include \"app/upgrade/UpgradeBuild.cpp\"\n")
