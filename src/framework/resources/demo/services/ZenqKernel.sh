login=$(first Login)
if [ -n "$login" ]; then
    printf '<ZenqResponse>\n   <Session id="%s" profiles="%s" language="%s" user="%s"/>\n</ZenqResponse>\n' \
        "$(attr "$call" SessionID)" "$(attr "$call" ProfileIDs)" "$(attr "$call" Language)" "$(attr "$login" user)"
    exit 0
fi
error 400 "ZenqKernel knows Login requests only"
