# id;name;city;VAT number
customers='17;Harbour Supplies Ltd;Leeds;GB123456789
23;Atelier Brunet SARL;Lyon;FR40303265045
31;Vinkel Trading AB;Malmö;SE556677889901
42;Nordlicht GmbH;Bremen;DE811907980'
request=$(first Customer)
if [ -z "$request" ]; then
    error 400 "Customers knows Customer requests only"
    exit 0
fi
id=$(number "$(attr "$request" id)")
found=$(printf '%s\n' "$customers" | while IFS=';' read -r key rest; do
    if [ -n "$id" ] && [ "$key" = "$id" ]; then printf '%s\n' "$rest"; fi
done)
if [ -z "$found" ]; then
    error 404 "There is no customer ${id:-without a number}"
    exit 0
fi
IFS=';' read -r name city vat <<END
$found
END
printf '<ZenqResponse>\n   <Customer id="%s">\n      <Name>%s</Name>\n      <City>%s</City>\n' "$id" "$name" "$city"
printf '      <VatNumber>%s</VatNumber>\n   </Customer>\n</ZenqResponse>\n' "$vat"
