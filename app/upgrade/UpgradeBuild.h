// The two build settings of the self-upgrade: the built-in version number and the publisher's
// public key. They live in one translation unit (UpgradeBuild.cpp) compiled with the CMake
// settings TIDEWELL_VERSION and TIDEWELL_UPDATE_PUBLIC_KEY, so that test copies of the program
// can be built with other values.
#pragma once

// The built-in version as text ("2006").
const char* BuiltInVersionText();
// The publisher's Ed25519 public key in hex (64 digits); "" in a build without a key, which
// refuses every update.
const char* BuiltInPublicKeyHex();
