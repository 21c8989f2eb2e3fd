# Writes a C++ source that defines the manifest verification key from a PEM file.
# Usage: cmake -DINPUT=<pem> -DOUTPUT=<cpp> -P EmbedManifestKey.cmake
file(READ "${INPUT}" pem)
if(NOT pem MATCHES "^-----BEGIN PUBLIC KEY-----\n[A-Za-z0-9+/=\n]+-----END PUBLIC KEY-----\n$")
  message(FATAL_ERROR "${INPUT} is not one PEM public key")
endif()
file(WRITE "${OUTPUT}.new" "// Made by the build from ${INPUT}.\n#include \"zel/crypto/BuiltInKey.h\"\n\n"
  "namespace zel::crypto::internals {\n\nconst char* const builtInKeyPem = R\"zelkey(\n${pem})zelkey\";\n\n}\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
