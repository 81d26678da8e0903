members='Sales;ikovac;Ines Kovač
Sales;tferreira;Tomás Ferreira
Reporting;tferreira;Tomás Ferreira
Reporting;mlindqvist;Mara Lindqvist'
list=$(first UserList)
if [ -z "$list" ]; then
    error 400 "ZenqUserAdministration knows UserList requests only"
    exit 0
fi
group=$(attr "$list" group)
rows=$(printf '%s\n' "$members" | while IFS=';' read -r in name full; do
    if [ "$in" = "$group" ]; then printf '      <User name="%s" fullName="%s"/>\n' "$name" "$full"; fi
done)
if [ -z "$rows" ]; then
    error 404 "There is no user group $group"
    exit 0
fi
printf '<ZenqResponse>\n   <Users group="%s">\n%s\n   </Users>\n</ZenqResponse>\n' "$group" "$rows"
