# Runs a command in the network namespace that this script was started in
# (unshare --net): loopback only, and by MODE a way to the repositories that fails or
# works as a guest's network does. The command gets the repositories' base URL as
# its last argument.
#   unshare --net sh in_netns.sh MODE REPOS WORK COMMAND [ARG...]
# MODE: file (the repositories as local files), noroute (an address without a
# route), drop (every packet to the repositories' port dropped: connections time
# out), serve (a local HTTP server), stall:FILE (the server stalls on FILE),
# missing:FILE (it answers 404 for FILE).
set -u
mode=$1 repos=$2 work=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)

# Nothing of this namespace is the machine's: a check before anything is changed.
[ "$(readlink /proc/self/ns/net)" != "$(readlink /proc/1/ns/net)" ] ||
  { echo "in_netns.sh: not in a network namespace of its own" >&2; exit 1; }
ip link set lo up || exit 1

server=""
trap '[ -z "$server" ] || { kill "$server"; wait "$server"; } 2>/dev/null' EXIT
case $mode in
  file) url=file:///srv/repos ;;
  # TEST-NET-1 (RFC 5737): no route leads there from a namespace with loopback only.
  noroute) url=http://192.0.2.1 ;;
  drop)
    nft -f - <<'NFT' || exit 1
table inet qvx_test {
  chain out {
    type filter hook output priority 0; policy accept;
    tcp dport 9 drop
  }
}
NFT
    url=http://127.0.0.1:9 ;;
  serve|stall:*|missing:*)
    opt=""
    case $mode in
      stall:*) opt="--stall ${mode#stall:}" ;;
      missing:*) opt="--missing ${mode#missing:}" ;;
    esac
    rm -f "$work/port"
    # shellcheck disable=SC2086 # the option and its value, two words
    python3 "$here/repo_server.py" "$repos" "$work/port" $opt &
    server=$!
    n=0
    while [ ! -s "$work/port" ] && [ $n -lt 200 ] && kill -0 "$server" 2>/dev/null; do
      sleep 0.05
      n=$((n + 1))
    done
    [ -s "$work/port" ] || { echo "in_netns.sh: the repository server did not start" >&2; exit 1; }
    url=http://127.0.0.1:$(cat "$work/port") ;;
  *) echo "in_netns.sh: unknown mode $mode" >&2; exit 2 ;;
esac
"$@" "$url"
