#!/usr/bin/env bash
# Runs the installed client against a robot-sim: points it at the simulated
# device, and has the robot send 01 02 03 once the client says it receives.
#   with-robot-sim.sh ROBOT_SIM CLIENT WORK_DIR
# Exit status: the client's (1 also when robot-sim does not start).
set -euo pipefail
robot_sim=$1
client=$2
work=$3

mkdir -p "$work/out"
coproc SIM { exec "$robot_sim" --root "$work/sim" --out "$work/out" 2>&1; }
# A write to robot-sim after it ended fails instead of ending this script.
trap "" PIPE
# Its pipes and pid under names of ours: bash drops SIM once it ended.
sim_pid=$SIM_PID
exec 3<&"${SIM[0]}" 4>&"${SIM[1]}"
trap 'echo quit >&4 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT

exports=0
while ((exports < 2)) && IFS= read -r -t 30 line <&3; do
    echo "robot-sim: $line"
    if [[ $line == "export TAVREL_"* ]]; then
        eval "$line"
        exports=$((exports + 1))
    fi
done
if ((exports < 2)); then
    echo "FAIL: robot-sim did not start"
    exit 1
fi

export QT_QPA_PLATFORM=offscreen
client_status=
while IFS= read -r line; do
    if [[ $line == "client exit "* ]]; then
        client_status=${line#client exit }
        continue
    fi
    echo "$line"
    [[ $line == "client: receiving" ]] && echo "send 01 02 03" >&4
done < <("$client" 2>&1; echo "client exit $?")

# What the robot saw, up to its end.
echo quit >&4
while IFS= read -r -t 10 line <&3; do
    echo "robot-sim: $line"
done
[[ $client_status == 0 ]]
