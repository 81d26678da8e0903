# Newest first: id;customer;date;amount;status;article:quantity:price ...
orders='5011;17;2024-03-11;88.00;open;A-100:2:44.00
5010;31;2024-03-10;77.40;open;C-310:1:77.40
5009;23;2024-03-09;1250.00;open;D-900:5:250.00
5007;17;2024-03-08;412.50;open;E-500:1:412.50
5004;31;2024-03-04;19.99;open;C-120:1:19.99
5001;17;2024-03-01;129.90;open;A-100:2:44.00 B-220:1:41.90
4870;17;2024-01-22;64.20;closed;C-120:2:32.10
4795;17;2023-12-04;310.00;closed;F-700:1:310.00'
list=$(first OrderList)
last=$(first LastOrder)
if [ -n "$list" ]; then
    customer=$(number "$(attr "$list" customer)")
    status=$(text Status)
    case ${status:=open} in
    open | closed | all) ;;
    *) error 400 "The status is open, closed or all"; exit 0 ;;
    esac
    if [ -z "$customer" ]; then
        error 400 "OrderList needs a customer number"
        exit 0
    fi
    rows=$(printf '%s\n' "$orders" | while IFS=';' read -r id of date amount state articles; do
        if [ "$of" = "$customer" ] && { [ "$status" = all ] || [ "$state" = "$status" ]; }; then
            printf '      <Order id="%s" date="%s" amount="%s" currency="EUR"/>\n' "$id" "$date" "$amount"
        fi
    done)
    if [ -z "$rows" ]; then
        printf '<ZenqResponse>\n   <Orders customer="%s" count="0"/>\n</ZenqResponse>\n' "$customer"
        exit 0
    fi
    count=$(printf '%s\n' "$rows" | wc -l | tr -d ' ')
    printf '<ZenqResponse>\n   <Orders customer="%s" count="%s">\n%s\n   </Orders>\n</ZenqResponse>\n' \
        "$customer" "$count" "$rows"
elif [ -n "$last" ]; then
    customer=$(number "$(attr "$last" customer)")
    found=$(printf '%s\n' "$orders" | while IFS=';' read -r id of rest; do
        if [ -n "$customer" ] && [ "$of" = "$customer" ]; then printf '%s;%s\n' "$id" "$rest"; break; fi
    done)
    if [ -z "$found" ]; then
        error 404 "Customer ${customer:-?} has no orders"
        exit 0
    fi
    IFS=';' read -r id date amount state articles <<END
$found
END
    printf '<ZenqResponse>\n   <Order id="%s" date="%s" amount="%s" currency="EUR">\n' "$id" "$date" "$amount"
    for article in $articles; do
        name=${article%%:*}; rest=${article#*:}
        printf '      <Line article="%s" quantity="%s" price="%s"/>\n' "$name" "${rest%%:*}" "${rest#*:}"
    done
    printf '   </Order>\n</ZenqResponse>\n'
else
    error 400 "Orders knows OrderList and LastOrder requests"
fi
