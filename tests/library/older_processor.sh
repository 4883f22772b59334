#!/usr/bin/env bash
# Checks that the library writes the same bytes on an emulated processor as on this one. The
# emulator also traps any instruction that its processor lacks.
#
#   older_processor.sh <print_codestreams> <QEMU's processor model> <its InstructionSet>
set -euo pipefail
native=$("$1" | sha256sum)
emulated=$(qemu-x86_64 -cpu "$2" "$1" "$3" | sha256sum)
diff <(echo "$native") <(echo "$emulated")
