# year;month;article group;revenue
figures='2024;1;A;16410.00
2024;1;B;10012.75
2024;2;A;18240.00
2024;2;B;9730.50
2024;2;C;2211.90'
report=$(first Report)
if [ -z "$report" ] || [ "$(attr "$report" name)" != MonthlyRevenue ]; then
    error 400 "ReportServer knows the report MonthlyRevenue"
    exit 0
fi
year=$(number "$(attr "$report" year)")
month=$(number "$(attr "$report" month)")
rows=$(printf '%s\n' "$figures" | while IFS=';' read -r y m group revenue; do
    if [ "$y" = "$year" ] && [ "$m" = "$month" ]; then
        printf '      <Row group="%s" revenue="%s"/>\n' "$group" "$revenue"
    fi
done)
if [ -z "$rows" ]; then
    error 404 "There are no figures for ${year:-?}-${month:-?}"
    exit 0
fi
# A caller that leaves the window open is told so; this stand-in has no window.
window=
[ "$(attr "$call" Action)" = LeaveOpen ] && window=' window="open"'
printf '<ZenqResponse>\n   <Report name="MonthlyRevenue" year="%s" month="%s"%s>\n%s\n   </Report>\n</ZenqResponse>\n' \
    "$year" "$month" "$window" "$rows"
