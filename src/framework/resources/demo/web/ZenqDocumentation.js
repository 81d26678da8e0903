// Folds the XML samples of the service documentation: a click on a service's heading
// hides or shows the sample blocks up to the next heading.
function zenqToggleSamples(heading) {
    var node = heading.nextElementSibling;
    while (node && !/^H[1-3]$/.test(node.tagName)) {
        if (node.classList.contains("xml"))
            node.style.display = node.style.display === "none" ? "" : "none";
        node = node.nextElementSibling;
    }
}

document.addEventListener("DOMContentLoaded", function () {
    var headings = document.querySelectorAll("h3");
    for (var i = 0; i < headings.length; ++i) {
        headings[i].style.cursor = "pointer";
        headings[i].addEventListener("click", function () { zenqToggleSamples(this); });
    }
});
