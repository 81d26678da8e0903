export LC_ALL=C
# One element per line ("OrderList customer=\"17\">", "Status>open", "/Status>", ...).
elements=$(tr '\r\n\t' '   ' | tr '<' '\n')
# first NAME: the first element of that name.
first() { printf '%s\n' "$elements" | sed -n "\%^$1[[:space:]/>]%{p;q;}"; }
# all NAME: every element of that name.
all() { printf '%s\n' "$elements" | sed -n "\%^$1[[:space:]/>]%p"; }
# attr ELEMENT NAME: an attribute's value, when it is a plain word (nothing to escape in the answer).
attr() { printf '%s\n' "$1" | sed -n "s/^.*[[:space:]]$2=\"\([[:alnum:] _.:;-]*\)\".*$/\1/p"; }
# text NAME: the text of the first element of that name, when it is a plain word.
text() { printf '%s\n' "$elements" | sed -n "s/^$1>[[:space:]]*\([[:alnum:] _.-]*[[:alnum:]]\)[[:space:]]*$/\1/p" | sed -n 1p; }
# error CODE TEXT: the answer to a request that cannot be served.
error() { printf '<ZenqResponse>\n   <Error code="%s">%s</Error>\n</ZenqResponse>\n' "$1" "$2"; }
# number TEXT: TEXT when it is a whole number without leading zeros, else nothing.
number() { case $1 in '' | *[!0-9]* | 0?*) ;; *) printf '%s' "$1" ;; esac; }
call=$(first ZenqCall)
if [ -z "$(first ZenqRequest)" ]; then
    error 400 "The call carried no request"
    exit 0
fi
