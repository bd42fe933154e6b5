// A KWin script for the tests: logs every window KWin manages, and again each
// time its frame moves or changes size, as "p1-window CLASS dock|- X Y W H"
// (print() goes to KWin's output with QT_LOGGING_RULES=kwin_scripting=true).
function report(w) {
    print("p1-window", w.resourceClass, w.dock ? "dock" : "-", w.x, w.y, w.width, w.height);
}

function watch(w) {
    report(w);
    w.frameGeometryChanged.connect(function () { report(w); });
}

workspace.clientList().forEach(watch);
workspace.clientAdded.connect(watch);
