# The signed update feed the agents check: where it lies and the minisign
# public key that must have signed it, both built in. scripts/release.sh sets
# both for a release: the feed under its --download-base, the key from its
# --update-key.
#
# A build without a key gets one of its own: a throwaway pair, made once per
# build folder (kept when it is configured again) in update-key/, so the
# agents' checks can be tested end to end. RAZUVIZ_UPDATE_SECRET_KEY names its
# secret half, which the end-to-end suites get in their environment to sign
# their feeds; it stays in the build folder, readable by its owner only.
set(RAZUVIZ_UPDATE_FEED "https://downloads.brindlemoor.invalid/razuviz/update.json"
    CACHE STRING "the update feed the agents check (RAZUVIZ_UPDATE_FEED in their environment chooses another)")
set(RAZUVIZ_UPDATE_KEY "" CACHE STRING
    "the minisign public key's base64 line (RW...) the update feed must be signed with; empty: a throwaway key of this build folder's")

set(RAZUVIZ_UPDATE_SECRET_KEY "")
if(RAZUVIZ_UPDATE_KEY STREQUAL "")
  set(update_key_dir ${CMAKE_BINARY_DIR}/update-key)
  set(update_public_key ${update_key_dir}/razuviz.pub)
  set(update_secret_key ${update_key_dir}/razuviz.key)
  find_program(MINISIGN_PROGRAM minisign)
  if(NOT EXISTS ${update_public_key} OR NOT EXISTS ${update_secret_key})
    if(MINISIGN_PROGRAM)
      file(REMOVE ${update_public_key} ${update_secret_key})
      file(MAKE_DIRECTORY ${update_key_dir})
      # -W: no password, so the tests can sign without a terminal.
      execute_process(
        COMMAND ${MINISIGN_PROGRAM} -G -W -p ${update_public_key} -s ${update_secret_key}
        RESULT_VARIABLE minisign_result OUTPUT_QUIET ERROR_VARIABLE minisign_error)
      if(NOT minisign_result EQUAL 0)
        message(FATAL_ERROR "minisign -G could not make the build's update key in ${update_key_dir}: ${minisign_error}")
      endif()
    endif()
  endif()
  if(EXISTS ${update_public_key} AND EXISTS ${update_secret_key})
    file(CHMOD ${update_secret_key} PERMISSIONS OWNER_READ OWNER_WRITE)
    file(STRINGS ${update_public_key} update_key_line REGEX "^RW" LIMIT_COUNT 1)
    if(update_key_line STREQUAL "")
      message(FATAL_ERROR "${update_public_key} holds no minisign public key (a line RW...): remove ${update_key_dir} and configure again")
    endif()
    # A normal variable: the build uses it, the cache stays empty, so a later
    # configure still knows the key is this folder's own.
    set(RAZUVIZ_UPDATE_KEY ${update_key_line})
    set(RAZUVIZ_UPDATE_SECRET_KEY ${update_secret_key})
  else()
    message(STATUS "No RAZUVIZ_UPDATE_KEY and no minisign to make one: the agents' update checks are off in this build")
  endif()
endif()
# A minisign public key is 42 bytes: "Ed", the key's id and the Ed25519 key, 56 characters
# of base64 that begin "RW". Anything else would only fail in the agents, at every check.
if(NOT RAZUVIZ_UPDATE_KEY STREQUAL "" AND NOT RAZUVIZ_UPDATE_KEY MATCHES "^RW[A-Za-z0-9+/]+$")
  message(FATAL_ERROR "RAZUVIZ_UPDATE_KEY=${RAZUVIZ_UPDATE_KEY} is not a minisign public key's base64 line (RW..., the second line of the .pub file)")
endif()
string(LENGTH "${RAZUVIZ_UPDATE_KEY}" update_key_length)
if(NOT RAZUVIZ_UPDATE_KEY STREQUAL "" AND NOT update_key_length EQUAL 56)
  message(FATAL_ERROR "RAZUVIZ_UPDATE_KEY=${RAZUVIZ_UPDATE_KEY} is ${update_key_length} characters, not a minisign public key's 56")
endif()
