#!/bin/sh
# panel_env_test.sh PANEL_ENV CASE WORK_DIR
#
# One behaviour of tools/panel-env. Exits 0 when it holds, 1 when not, and 77 (ctest's
# SKIP_RETURN_CODE), saying why, where the machine cannot make the environment that the case
# needs. Names that a case makes in the host's /tmp begin with panel-env-test.<pid>. and go when
# it ends.
set -eu
panel_env=$1 case=$2 work=$3
rm -rf "$work" && mkdir -p "$work/root/bin/cantools" "$work/root/tmp"
root=$(cd "$work/root" && pwd)
tag=/tmp/panel-env-test.$$
trap 'rm -rf "$tag".*' EXIT

fail() { echo "FAIL: $*"; exit 1; }

# The cases of the environment itself skip where panel-env cannot make it (as it says then).
need_environment() {
  if [ "${PANEL_ENV_NO_NAMESPACE:-0}" = 1 ]; then
    echo "SKIP: PANEL_ENV_NO_NAMESPACE=1: panel-env makes no mount namespace"
    exit 77
  fi
  if ! unshare --mount --propagation private true 2>/dev/null &&
     ! unshare --mount --propagation private --map-root-user true 2>/dev/null; then
    echo "SKIP: this machine cannot make a private mount namespace (unshare --mount fails)"
    exit 77
  fi
}

# wait_for FILE: up to 20 s.
wait_for() {
  tries=0
  while [ ! -e "$1" ]; do
    tries=$((tries + 1))
    [ $tries -le 200 ] || fail "timed out waiting for $1"
    sleep 0.1
  done
}

# The command of a run that makes NAME in /tmp with TEXT, says so, and waits to be let go.
# shellcheck disable=SC2016  # expanded by the command's shell
held_run='echo "$2" >"$1"; : >"$3/made"; n=0; while [ ! -e "$3/go" ] && [ $n -lt 200 ]; do sleep 0.1; n=$((n + 1)); done'

case "$case" in
  files_are_there_when_it_returns)
    # What the command wrote in /tmp is there the moment panel-env has returned.
    need_environment
    for try in 1 2 3 4 5 6 7 8 9 10; do
      "$panel_env" "$root" sh -c 'echo "run $1" >"$2"; mkdir "$2.d"; echo in >"$2.d/f"' \
        sh "$try" "$tag.$try"
      [ "$(cat "$tag.$try" 2>/dev/null)" = "run $try" ] || fail "try $try: $tag.$try is missing"
      [ "$(cat "$tag.$try.d/f" 2>/dev/null)" = in ] || fail "try $try: $tag.$try.d/f is missing"
    done
    ;;
  host_file_is_never_replaced)
    # A host file written during the run under a name that the run wrote is left as the host
    # wrote it, also after the run has ended.
    need_environment
    "$panel_env" "$root" sh -c "$held_run" sh "$tag.same" run "$work" &
    run=$!
    wait_for "$work/made"
    echo host >"$tag.same"
    : >"$work/go"
    wait $run
    sleep 1  # anything that a run would still hand back has done so by now
    [ "$(cat "$tag.same")" = host ] || fail "the host's $tag.same was replaced by the run's"
    ;;
  group_kill_loses_nothing)
    # kill -9 of the process group leaves what the command had written in /tmp.
    need_environment
    setsid "$panel_env" "$root" sh -c "$held_run" sh "$tag.killed" run "$work" &
    run=$!
    wait_for "$work/made"
    group=$(ps -o pgid= -p $run | tr -d ' ')
    [ -n "$group" ] && [ "$group" != "$(ps -o pgid= -p $$ | tr -d ' ')" ] ||
      fail "the run has no process group of its own"
    kill -9 "-$group"
    wait $run 2>/dev/null || true
    sleep 0.5
    [ "$(cat "$tag.killed" 2>/dev/null)" = run ] || fail "$tag.killed went with the killed run"
    ;;
  name_conflict_loses_no_folder)
    # A folder that the run made stays, with its files, when the host makes a file of its name.
    need_environment
    # shellcheck disable=SC2016
    "$panel_env" "$root" sh -c 'mkdir "${1%/*}" && '"$held_run" sh "$tag.dir/x" x "$work" &
    run=$!
    wait_for "$work/made"
    (echo host >"$tag.dir") 2>/dev/null || true
    : >"$work/go"
    wait $run
    sleep 1
    [ "$(cat "$tag.dir/x" 2>/dev/null)" = x ] || fail "the run's folder $tag.dir was lost"
    ;;
  nesting_keeps_files_and_paths)
    # In the environment of the same root, panel-env runs the command as it is; in that of
    # another root it gives that root's stand-ins. Nothing is lost either way.
    need_environment
    mkdir -p "$work/other/bin/cantools" "$work/other/tmp"
    other=$(cd "$work/other" && pwd)
    : >"$root/bin/cantools/ip"
    # shellcheck disable=SC2016
    "$panel_env" "$root" "$panel_env" "$root" sh -c '
        echo same >"$1.same" &&
        [ "$PANEL_ENV_ROOT" = "$2" ] && [ /tmp/can0_tmp.data -ef "$2/tmp/can0_tmp.data" ] &&
        [ /bin/cantools -ef "$2/bin/cantools" ] && [ -e /bin/cantools/ip ]' sh "$tag" "$root" ||
      fail "nested in the same root: the stand-ins are not the root's"
    [ "$(cat "$tag.same" 2>/dev/null)" = same ] || fail "nested in the same root: $tag.same is lost"
    # shellcheck disable=SC2016
    "$panel_env" "$root" "$panel_env" "$other" sh -c '
        echo other >"$1.other" &&
        [ "$PANEL_ENV_ROOT" = "$2" ] && [ /tmp/can0_tmp.data -ef "$2/tmp/can0_tmp.data" ] &&
        [ /bin/cantools -ef "$2/bin/cantools" ] && [ ! -e /bin/cantools/ip ]' sh "$tag" "$other" ||
      fail "nested in another root: the stand-ins are not that root's"
    [ "$(cat "$tag.other" 2>/dev/null)" = other ] || fail "nested in another root: $tag.other is lost"
    ;;
  panel_paths_lead_to_the_root)
    # /bin/cantools and the two exchange files are the root's inside; the host's are untouched.
    need_environment
    printf '#!/bin/sh\necho stand-in ip\n' >"$root/bin/cantools/ip"
    chmod +x "$root/bin/cantools/ip"
    "$panel_env" "$root" true
    before=$(cksum /tmp/can0_tmp.data /tmp/can0_tmp_kz.data)
    # shellcheck disable=SC2016
    out=$("$panel_env" "$root" sh -c '
        /bin/cantools/ip && echo standard >/tmp/can0_tmp.data && echo extended >/tmp/can0_tmp_kz.data
        echo "root=$PANEL_ENV_ROOT"')
    [ "$out" = "stand-in ip
root=$root" ] || fail "unexpected output: $out"
    [ "$(cat "$root/tmp/can0_tmp.data")" = standard ] || fail "/tmp/can0_tmp.data is not the root's"
    [ "$(cat "$root/tmp/can0_tmp_kz.data")" = extended ] || fail "/tmp/can0_tmp_kz.data is not the root's"
    [ "$(cksum /tmp/can0_tmp.data /tmp/can0_tmp_kz.data)" = "$before" ] ||
      fail "the host's /tmp/can0_tmp*.data changed"
    [ ! -e /bin/cantools ] || [ ! /bin/cantools -ef "$root/bin/cantools" ] ||
      fail "the host sees the stand-ins at /bin/cantools"
    ;;
  start_up_does_not_scale_with_tmp)
    # With 4000 entries in /tmp (a private one: the host's is left alone) panel-env starts as fast
    # as with none.
    need_environment
    case "$root/$panel_env" in
      /tmp/*) echo "SKIP: the build or source tree lies in /tmp, which the case replaces"; exit 77 ;;
    esac
    unshare --mount --propagation private sh -c '
        mount -t tmpfs panel-env-test /tmp && cd /tmp && i=0 &&
        while [ $i -lt 4000 ]; do : >"entry$i"; i=$((i + 1)); done &&
        start=$(date +%s%N) && "$1" "$2" true && end=$(date +%s%N) &&
        echo $(((end - start) / 1000000))' sh "$panel_env" "$root" >"$work/ms" ||
      { echo "SKIP: cannot make a private /tmp for the case"; exit 77; }
    ms=$(cat "$work/ms")
    echo "start-up with 4000 entries in /tmp: $ms ms"
    [ "$ms" -lt 1500 ] || fail "start-up took $ms ms with 4000 entries in /tmp"
    ;;
  no_namespace)
    # PANEL_ENV_NO_NAMESPACE=1 acts as a machine without mount namespaces: one line on stderr,
    # the command runs as it is (its status is panel-env's) without PANEL_ENV_ROOT, and
    # --check says no.
    status=0
    # shellcheck disable=SC2016
    PANEL_ENV_NO_NAMESPACE=1 "$panel_env" "$root" sh -c 'echo "root=${PANEL_ENV_ROOT:-none}"; exit 3' \
      >"$work/out" 2>"$work/err" || status=$?
    [ $status -eq 3 ] || fail "the command's status 3 became $status"
    [ "$(cat "$work/out")" = root=none ] || fail "the command saw: $(cat "$work/out")"
    [ "$(grep -c . "$work/err")" -eq 1 ] && grep -q "^panel-env: .*namespace" "$work/err" ||
      fail "expected one line about the namespace on stderr, got: $(cat "$work/err")"
    status=0
    PANEL_ENV_NO_NAMESPACE=1 "$panel_env" --check "$root" 2>"$work/err" || status=$?
    [ $status -eq 1 ] || fail "--check said $status, not 1"
    grep -q "PANEL_ENV_NO_NAMESPACE" "$work/err" || fail "--check gave no reason: $(cat "$work/err")"
    ;;
  *)
    echo "unknown case $case" >&2
    exit 2
    ;;
esac
echo "PASS: $case"
