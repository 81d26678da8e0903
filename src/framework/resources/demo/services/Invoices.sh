# price ARTICLE: the price in cents, nothing for an unknown article.
price() {
    case $1 in
    A-100) echo 4400 ;; B-220) echo 4190 ;; C-120) echo 1999 ;; C-310) echo 7740 ;; D-900) echo 25000 ;;
    esac
}
invoice=$(first Invoice)
dunning=$(first Dunning)
if [ -n "$invoice" ]; then
    order=$(number "$(attr "$invoice" order)")
    language=$(attr "$invoice" language)
    [ -n "$language" ] || language=$(attr "$call" Language)
    if [ -z "$order" ]; then
        error 400 "An invoice needs an order number"
        exit 0
    fi
    total=0
    lines=$(all Line)
    while IFS= read -r line; do
        [ -n "$line" ] || continue
        article=$(attr "$line" article)
        quantity=$(number "$(attr "$line" quantity)")
        cents=$(price "$article")
        if [ -z "$cents" ] || [ -z "$quantity" ]; then
            error 400 "Cannot bill ${quantity:-?} of article ${article:-?}"
            exit 0
        fi
        total=$((total + quantity * cents))
    done <<END
$lines
END
    if [ "$total" -eq 0 ]; then
        error 400 "The invoice of order $order has no lines"
        exit 0
    fi
    printf '<ZenqResponse>\n   <Invoice number="2024-%s" order="%s" language="%s" total="%d.%02d" currency="EUR"/>\n</ZenqResponse>\n' \
        "$order" "$order" "$language" $((total / 100)) $((total % 100))
elif [ -n "$dunning" ]; then
    invoice=$(attr "$dunning" invoice)
    level=$(attr "$dunning" level)
    case $level in
    1 | 2 | 3) ;;
    *) error 400 "The dunning level is 1, 2 or 3"; exit 0 ;;
    esac
    printf '<ZenqResponse>\n   <Letter invoice="%s" level="%s">\n' "$invoice" "$level"
    printf '      <Text>Reminder %s: please settle the open amount of invoice %s.</Text>\n' "$level" "$invoice"
    printf '   </Letter>\n</ZenqResponse>\n'
else
    error 400 "Invoices knows Invoice and Dunning requests"
fi
