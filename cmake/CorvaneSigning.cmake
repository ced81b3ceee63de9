# Signing of the language string tables and the public key the installer
# checks them against.
#
# Cache options:
#   CORVANE_SIGNING_PUBLIC_KEY   PEM public key (1024-bit RSA, exponent 65537)
#                                compiled into the installer
#   CORVANE_SIGNING_PRIVATE_KEY  PEM private key that signs tables at build time
# Give both for a release build (absolute paths). Give neither and the build
# makes a development pair in <build>/signing/ on first use and keeps it.
# Only the public key: the installer checks against it, but the build can
# sign nothing. No key is ever part of the sources.
#
# corvane_sign_table(OUTPUT <file> INPUT <xml> NAME <file name> [DEPENDS ...])
#   signs INPUT into the container OUTPUT for the file name NAME (the name the
#   installer opens it under, e.g. InstallConfig_EN.ini; plain ASCII), then
#   checks the result against the build's public key.
include_guard(GLOBAL)

set(CORVANE_SIGNING_PUBLIC_KEY "" CACHE FILEPATH
    "PEM public key (1024-bit RSA, e=65537) built into the installer; empty: development pair in the build tree")
set(CORVANE_SIGNING_PRIVATE_KEY "" CACHE FILEPATH
    "PEM private key that signs the string tables at build time; empty: development pair in the build tree")

# The corvane-sign that runs at build time: the host build when cross-compiling.
if(CMAKE_CROSSCOMPILING)
  set(CORVANE_HOST_TOOLS_DIR "" CACHE PATH "Folder holding the host build of corvane-pack")
  if(NOT CORVANE_HOST_TOOLS_DIR)
    message(FATAL_ERROR "CORVANE_HOST_TOOLS_DIR is not set: build the host tree first "
                        "(scripts/build.sh does both, in order)")
  endif()
  set(_corvane_signer "${CORVANE_HOST_TOOLS_DIR}/corvane-sign")
  set(_corvane_signer_depends "${_corvane_signer}")
else()
  set(_corvane_signer "$<TARGET_FILE:corvane-sign>")
  set(_corvane_signer_depends corvane-sign)
endif()

function(_corvane_signing_absolute out value)
  get_filename_component(path "${value}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "Signing key ${path} does not exist")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

set(_corvane_key_dir "${CMAKE_BINARY_DIR}/signing")
if(CORVANE_SIGNING_PRIVATE_KEY AND NOT CORVANE_SIGNING_PUBLIC_KEY)
  message(FATAL_ERROR "CORVANE_SIGNING_PRIVATE_KEY is set without CORVANE_SIGNING_PUBLIC_KEY: "
                      "give the matching public key as well")
elseif(CORVANE_SIGNING_PUBLIC_KEY)
  _corvane_signing_absolute(_corvane_public_key "${CORVANE_SIGNING_PUBLIC_KEY}")
  set(_corvane_private_key "")
  if(CORVANE_SIGNING_PRIVATE_KEY)
    _corvane_signing_absolute(_corvane_private_key "${CORVANE_SIGNING_PRIVATE_KEY}")
  endif()
  add_custom_target(corvane_signing_keys)
  message(STATUS "Signing public key: ${_corvane_public_key}")
else()
  # Development pair: made once, when first needed; later builds reuse it.
  # (It has no dependencies on purpose: a rebuilt tool must not replace it.)
  set(_corvane_private_key "${_corvane_key_dir}/dev-private.pem")
  set(_corvane_public_key "${_corvane_key_dir}/dev-public.pem")
  add_custom_command(
    OUTPUT "${_corvane_private_key}" "${_corvane_public_key}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_corvane_key_dir}"
    COMMAND ${CMAKE_COMMAND} -E rm -f "${_corvane_private_key}" "${_corvane_public_key}"
    COMMAND "${_corvane_signer}" keygen "${_corvane_private_key}" "${_corvane_public_key}"
    COMMENT "Generating a development signing key pair in ${_corvane_key_dir} (not for release)"
    VERBATIM)
  add_custom_target(corvane_signing_keys DEPENDS "${_corvane_private_key}" "${_corvane_public_key}")
  if(NOT CMAKE_CROSSCOMPILING)
    add_dependencies(corvane_signing_keys corvane-sign)
  endif()
  message(STATUS "Signing keys: development pair in ${_corvane_key_dir}")
endif()
if(CORVANE_SIGNING_PUBLIC_KEY)
  set_property(GLOBAL PROPERTY CORVANE_SIGNING_KEYS_ARE_DEVELOPMENT FALSE)
else()
  set_property(GLOBAL PROPERTY CORVANE_SIGNING_KEYS_ARE_DEVELOPMENT TRUE)
endif()
set_property(GLOBAL PROPERTY CORVANE_SIGNING_PUBLIC_KEY_FILE "${_corvane_public_key}")
set_property(GLOBAL PROPERTY CORVANE_SIGNING_PRIVATE_KEY_FILE "${_corvane_private_key}")
set_property(GLOBAL PROPERTY CORVANE_SIGNER "${_corvane_signer}")
set_property(GLOBAL PROPERTY CORVANE_SIGNER_DEPENDS "${_corvane_signer_depends}")

# The public key as C++ source, compiled into the support library.
if(TARGET corvane_support)
  set(_corvane_key_source "${_corvane_key_dir}/SigningPublicKey.cpp")
  add_custom_command(
    OUTPUT "${_corvane_key_source}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_corvane_key_dir}"
    COMMAND "${_corvane_signer}" pubkey-source "${_corvane_public_key}" "${_corvane_key_source}"
    DEPENDS "${_corvane_public_key}" corvane_signing_keys
    COMMENT "Building the installer's signing public key from ${_corvane_public_key}"
    VERBATIM)
  add_custom_target(corvane_signing_public_key DEPENDS "${_corvane_key_source}")
  if(NOT CMAKE_CROSSCOMPILING)
    add_dependencies(corvane_signing_public_key corvane-sign)
  endif()
  target_sources(corvane_support PRIVATE "${_corvane_key_source}")
  add_dependencies(corvane_support corvane_signing_public_key)
endif()

function(corvane_sign_table)
  cmake_parse_arguments(ARG "" "OUTPUT;INPUT;NAME" "DEPENDS" ${ARGN})
  foreach(required OUTPUT INPUT NAME)
    if(NOT ARG_${required})
      message(FATAL_ERROR "corvane_sign_table: ${required} is required")
    endif()
  endforeach()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "corvane_sign_table: unexpected arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  get_property(private_key GLOBAL PROPERTY CORVANE_SIGNING_PRIVATE_KEY_FILE)
  get_property(public_key GLOBAL PROPERTY CORVANE_SIGNING_PUBLIC_KEY_FILE)
  get_property(signer GLOBAL PROPERTY CORVANE_SIGNER)
  get_property(signer_depends GLOBAL PROPERTY CORVANE_SIGNER_DEPENDS)
  if(NOT private_key)
    message(FATAL_ERROR "corvane_sign_table(${ARG_NAME}): no signing private key "
                        "(set CORVANE_SIGNING_PRIVATE_KEY with CORVANE_SIGNING_PUBLIC_KEY, or neither)")
  endif()
  get_filename_component(input "${ARG_INPUT}" ABSOLUTE)
  get_filename_component(output "${ARG_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(output_dir "${output}" DIRECTORY)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${output_dir}"
    COMMAND "${signer}" sign --key "${private_key}" --name "${ARG_NAME}" "${input}" "${output}"
    COMMAND "${signer}" verify --pubkey "${public_key}" --name "${ARG_NAME}" "${output}"
    DEPENDS "${input}" "${private_key}" "${public_key}" ${signer_depends} corvane_signing_keys ${ARG_DEPENDS}
    COMMENT "Signing ${ARG_NAME}"
    VERBATIM)
endfunction()
