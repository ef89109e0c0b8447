# shellcheck shell=bash disable=SC2034
# Reading a scenario file (format: lab/README.md). Sourced by lab/run.

# scenario_find NAME -> path of the scenario file, or nothing.
# A name is looked up in lab/scenarios and its group subdirectories; a
# path to a file (a support engineer's own scenario) is taken as it is.
scenario_find() {
    local name=$1 dir=$2 f
    if [ -f "$name" ]; then
        readlink -f "$name"
        return
    fi
    for f in "$dir/$name.scn" "$dir"/*/"$name.scn"; do
        if [ -f "$f" ]; then
            echo "$f"
            return
        fi
    done
}

# scenario_list DIR: every scenario with its title, by group.
scenario_list() {
    local dir=$1 f title
    for f in "$dir"/*.scn "$dir"/*/*.scn; do
        [ -f "$f" ] || continue
        title=$(sed -n 's/^title:[[:space:]]*//p' "$f" | head -n 1)
        local name=${f#"$dir"/}
        printf '%-36s %s\n' "${name%.scn}" "$title"
    done
}

# scenario_load FILE: sets the SCN_* variables. Unknown keys are an error,
# so a typing mistake cannot silently change what a scenario simulates.
scenario_load() {
    local file=$1 line key value n=0 in_expect=0
    SCN_FILE=$file
    SCN_NAME=$(basename "$file" .scn)
    SCN_TITLE=""
    SCN_ABOUT=()
    SCN_MODE=basic
    SCN_DNS=server
    SCN_BOX=absent
    SCN_PROXY=none
    # Company networks (lib/company.sh): where the client finds the proxy,
    # what a PAC script names, the user's credentials, libproxy's PAC runner;
    # what the JSON report and the log's warnings must then say.
    SCN_PROXY_FROM="env"
    SCN_PAC_PROXY=lab
    SCN_PROXY_CREDENTIALS=none
    SCN_PAC_RUNNER=installed
    SCN_PROXY_REPORT=()
    SCN_LOG_WARNINGS=()
    SCN_HTTP=ok
    SCN_HTTPS=tls1.2
    SCN_SERVICE_PORTS=on
    SCN_WEB_ORDER=ok
    SCN_RAS=ok
    SCN_RAS_DELAY=3
    SCN_LAN=""
    SCN_CLIENT=""
    SCN_ANSWER_DELAY_MS=0
    # Per peer (diag, box, web-order, ras); empty: answer-delay-ms.
    declare -g -A SCN_PEER_DELAY_MS=([diag]="" [box]="" [web-order]="" [ras]="")
    SCN_IMPAIR=()
    SCN_PEERS=()
    SCN_PEER_READY=()
    SCN_ENV=()
    SCN_ARGS=()
    SCN_EXIT=0
    # The JSON report's summary, failed check and skipped stages; empty:
    # not compared.
    SCN_SUMMARY=""
    SCN_FAILED_CHECK=""
    SCN_SKIPPED=""
    SCN_WEB_ORDER_BODY=none
    SCN_COST=0
    SCN_BOUND=""
    SCN_EXPECT=()
    while IFS= read -r line || [ -n "$line" ]; do
        n=$((n + 1))
        line=${line%$'\r'}
        if [ $in_expect = 1 ]; then
            SCN_EXPECT+=("$line")
            continue
        fi
        case $line in
            '' | '#'*) continue ;;
        esac
        if [[ ! $line =~ ^([a-z-]+):[[:space:]]*(.*)$ ]]; then
            echo "$file:$n: not a \"key: value\" line: $line" >&2
            return 1
        fi
        key=${BASH_REMATCH[1]}
        value=${BASH_REMATCH[2]}
        value=${value%"${value##*[![:space:]]}"}
        case $key in
            title) SCN_TITLE=$value ;;
            about) SCN_ABOUT+=("$value") ;;
            mode) SCN_MODE=$value ;;
            dns) SCN_DNS=$value ;;
            box) SCN_BOX=$value ;;
            proxy) SCN_PROXY=$value ;;
            proxy-from) SCN_PROXY_FROM=$value ;;
            pac-proxy) SCN_PAC_PROXY=$value ;;
            proxy-credentials) SCN_PROXY_CREDENTIALS=$value ;;
            pac-runner) SCN_PAC_RUNNER=$value ;;
            proxy-report) SCN_PROXY_REPORT+=("$value") ;;
            log-warning) SCN_LOG_WARNINGS+=("$value") ;;
            http) SCN_HTTP=$value ;;
            https) SCN_HTTPS=$value ;;
            service-ports) SCN_SERVICE_PORTS=$value ;;
            web-order) SCN_WEB_ORDER=$value ;;
            ras) SCN_RAS=$value ;;
            ras-delay) SCN_RAS_DELAY=$value ;;
            lan) SCN_LAN=$value ;;
            client) SCN_CLIENT=$value ;;
            answer-delay-ms) SCN_ANSWER_DELAY_MS=$value ;;
            answer-delay-ms-diag | answer-delay-ms-box | answer-delay-ms-web-order | \
                answer-delay-ms-ras)
                SCN_PEER_DELAY_MS[${key#answer-delay-ms-}]=$value
                ;;
            impair) SCN_IMPAIR+=("$value") ;;
            peer) SCN_PEERS+=("$value") ;;
            peer-ready) SCN_PEER_READY+=("$value") ;;
            env) SCN_ENV+=("$value") ;;
            args) read -r -a SCN_ARGS <<<"$value" ;;
            exit) SCN_EXIT=$value ;;
            summary) SCN_SUMMARY=$value ;;
            failed-check) SCN_FAILED_CHECK=$value ;;
            skipped) SCN_SKIPPED=$value ;;
            web-order-body) SCN_WEB_ORDER_BODY=$value ;;
            cost) SCN_COST=$value ;;
            bound) SCN_BOUND=$value ;;
            expect) in_expect=1 ;;
            *)
                echo "$file:$n: unknown key \"$key\"" >&2
                return 1
                ;;
        esac
    done <"$file"
    # Every line after "expect:" counts, empty ones at the end too: the
    # program's output is compared exactly.
    scenario_validate
}

scenario_validate() {
    local bad=""
    case $SCN_MODE in basic | remote-access) ;; *) bad+=" mode=$SCN_MODE" ;; esac
    case $SCN_DNS in server | nxdomain | none) ;; *) bad+=" dns=$SCN_DNS" ;; esac
    case $SCN_BOX in absent | present | proxy-only) ;; *) bad+=" box=$SCN_BOX" ;; esac
    case $SCN_PROXY in none | tinyproxy | squid | squid-basic | squid-digest | squid-negotiate | squid-ntlm) ;;
        *) bad+=" proxy=$SCN_PROXY" ;;
    esac
    case $SCN_PROXY_FROM in env | gnome | gnome-pac | gnome-wpad | kde | kde-pac) ;;
        *) bad+=" proxy-from=$SCN_PROXY_FROM" ;;
    esac
    case $SCN_PAC_PROXY in lab | dead) ;; *) bad+=" pac-proxy=$SCN_PAC_PROXY" ;; esac
    case $SCN_PROXY_CREDENTIALS in none | right | wrong | ticket) ;;
        *) bad+=" proxy-credentials=$SCN_PROXY_CREDENTIALS" ;;
    esac
    case $SCN_PAC_RUNNER in installed | missing) ;; *) bad+=" pac-runner=$SCN_PAC_RUNNER" ;; esac
    case $SCN_HTTP in ok | header-only | off) ;; *) bad+=" http=$SCN_HTTP" ;; esac
    case $SCN_HTTPS in tls1.2 | tls1.3-only | off) ;; *) bad+=" https=$SCN_HTTPS" ;; esac
    case $SCN_SERVICE_PORTS in on | off) ;; *) bad+=" service-ports=$SCN_SERVICE_PORTS" ;; esac
    case $SCN_WEB_ORDER in ok | fail | off) ;; *) bad+=" web-order=$SCN_WEB_ORDER" ;; esac
    case $SCN_RAS in ok | status-500 | no-port | no-port-via-alias | mapping-varies | delay-lost | off) ;;
        *) bad+=" ras=$SCN_RAS" ;;
    esac
    [[ $SCN_RAS_DELAY =~ ^[0-9]+(\.[0-9]+)?$ ]] || bad+=" ras-delay=$SCN_RAS_DELAY"
    [[ $SCN_ANSWER_DELAY_MS =~ ^[0-9]+$ ]] || bad+=" answer-delay-ms=$SCN_ANSWER_DELAY_MS"
    local peer
    for peer in "${!SCN_PEER_DELAY_MS[@]}"; do
        [[ ${SCN_PEER_DELAY_MS[$peer]} =~ ^[0-9]*$ ]] ||
            bad+=" answer-delay-ms-$peer=${SCN_PEER_DELAY_MS[$peer]}"
    done
    [[ $SCN_EXIT =~ ^[0-9]+$ ]] || bad+=" exit=$SCN_EXIT"
    [[ -z $SCN_SUMMARY ||
        $SCN_SUMMARY =~ ^(can_introduce|installed|blocked|error|-)\ (available|blocked|mapping_varies|delayed_answer_lost|error|-)$ ]] ||
        bad+=" summary=$SCN_SUMMARY"
    [[ -z $SCN_FAILED_CHECK || $SCN_FAILED_CHECK == none ||
        $SCN_FAILED_CHECK =~ ^[a-z_]+/[0-9]+\ (dns|tcp|udp)\ [^\ ]+\ [0-9]+$ ]] ||
        bad+=" failed-check=$SCN_FAILED_CHECK"
    [[ $SCN_BOUND =~ ^([0-9]+)?$ ]] || bad+=" bound=$SCN_BOUND"
    # A LAN of 8 addresses at least: the client, the router, the appliance.
    local quad='(25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])'
    [[ -z $SCN_LAN || $SCN_LAN =~ ^($quad\.){3}$quad/([89]|1[0-9]|2[0-9])$ ]] ||
        bad+=" lan=$SCN_LAN"
    if [ -n "$SCN_CLIENT" ]; then
        if [[ -z $SCN_LAN || ! $SCN_CLIENT =~ ^($quad\.){3}$quad$ ]]; then
            bad+=" client=$SCN_CLIENT"
        elif ! scenario_host_of "$SCN_CLIENT" "$SCN_LAN"; then
            bad+=" client=$SCN_CLIENT (not a host of $SCN_LAN)"
        fi
    fi
    if [ -n "$bad" ]; then
        echo "$SCN_FILE: unknown value(s):$bad" >&2
        return 1
    fi
}

# IPv4 addresses as numbers and back.
lab_ip_number() {
    local IFS=. a b c d
    read -r a b c d <<<"$1"
    echo $(((a << 24) | (b << 16) | (c << 8) | d))
}

lab_ip_text() {
    echo "$((($1 >> 24) & 255)).$((($1 >> 16) & 255)).$((($1 >> 8) & 255)).$(($1 & 255))"
}

# scenario_host_of ADDRESS NETWORK/PREFIX: whether ADDRESS is a host address
# of the network (neither its network nor its broadcast address).
scenario_host_of() {
    local n net mask=$(((0xffffffff << (32 - ${2#*/})) & 0xffffffff))
    n=$(lab_ip_number "$1")
    net=$(($(lab_ip_number "${2%/*}") & mask))
    [ $((n & mask)) = "$net" ] && [ "$n" != "$net" ] && [ "$n" != $((net | (~mask & 0xffffffff))) ]
}

# scenario_delay_ms PEER: the answer delay of one peer (diag, box,
# web-order, ras). The environment wins over the file: LAB_ANSWER_DELAY_MS_RAS
# (upper case, "-" as "_") for one peer, LAB_ANSWER_DELAY_MS for all.
scenario_delay_ms() {
    local peer=$1 var
    var=LAB_ANSWER_DELAY_MS_$(tr 'a-z-' 'A-Z_' <<<"$peer")
    if [ -n "${!var:-}" ]; then
        echo "${!var}"
    elif [ -n "${SCN_PEER_DELAY_MS[$peer]}" ] && [ -z "${LAB_ANSWER_DELAY_MS:-}" ]; then
        echo "${SCN_PEER_DELAY_MS[$peer]}"
    else
        echo "${LAB_ANSWER_DELAY_MS:-$SCN_ANSWER_DELAY_MS}"
    fi
}
