# id;customer;date;amount
archive='4795;17;2023-12-04;310.00
4402;17;2023-06-17;42.80
3388;23;2023-02-14;980.00
3120;17;2022-11-30;56.00'
request=$(first ArchiveList)
[ -n "$request" ] || request=$(first OrderList)
if [ -z "$request" ]; then
    error 400 "OrdersArchive knows ArchiveList and OrderList requests"
    exit 0
fi
customer=$(number "$(attr "$request" customer)")
year=$(number "$(attr "$request" year)")
if [ -z "$customer" ]; then
    error 400 "The request needs a customer number"
    exit 0
fi
rows=$(printf '%s\n' "$archive" | while IFS=';' read -r id of date amount; do
    case $date in "${year:-}"*) ;; *) continue ;; esac
    if [ "$of" = "$customer" ]; then
        printf '      <Order id="%s" date="%s" amount="%s" currency="EUR"/>\n' "$id" "$date" "$amount"
    fi
done)
count=0
[ -z "$rows" ] || count=$(printf '%s\n' "$rows" | wc -l | tr -d ' ')
printf '<ZenqResponse>\n   <Orders customer="%s"%s count="%s">\n' "$customer" "${year:+ year=\"$year\"}" "$count"
[ -z "$rows" ] || printf '%s\n' "$rows"
printf '   </Orders>\n</ZenqResponse>\n'
