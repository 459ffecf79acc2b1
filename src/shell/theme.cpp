/*
 * Holds the window's look as one Qt style sheet and sets it on the main window, from where it
 * reaches the widgets inside. Rules find their widgets by class, by object name such as topBar or
 * sidebar, or by the dynamic property primary, so renaming an object in the code that builds it
 * silently drops its styling. The highlight colours of the pages travel the same way: the
 * qproperty- lines write Qt properties of PdfCanvas, which must keep those names. Their fourth
 * number is alpha out of 255, so 150 for the current hit is about 59% opaque.
 */
#include "shell/main_window.h"

namespace
{

// The whole look of the window. Rules of equal specificity that set the same property for one
// widget resolve to the later one, so the order below is part of the theme.
const QString STYLE_SHEET = QStringLiteral(R"(
QMainWindow {
    background: #f4f5f3;
}
QMainWindow, QMainWindow QWidget {
    font-family: -apple-system, BlinkMacSystemFont, "Apple SD Gothic Neo", "Noto Sans KR", "Noto Sans CJK KR", sans-serif;
}

QWidget#sidebar {
    background: #f7faf8;
    border-right: 1px solid #dde2de;
}
QLabel#brandTitle {
    color: #18201e;
    font-size: 16px;
    font-weight: 900;
}
QLabel#brandSubtitle {
    color: #75807b;
    font-size: 12px;
    line-height: 1.35;
}
QLabel#sectionLabel {
    color: #707a76;
    font-size: 12px;
    font-weight: 700;
    padding-top: 4px;
    padding-bottom: 4px;
}
QLabel#largeAppLogo {
    background: transparent;
    border: 0;
}
QWidget#sidebar QPushButton {
    min-height: 48px;
    text-align: left;
    padding: 0 18px;
    border-radius: 11px;
    border: 1px solid #d6ddda;
    background: #ffffff;
    color: #27302d;
    font-size: 13px;
    font-weight: 800;
}
QWidget#sidebar QPushButton:hover {
    border-color: #efaaa5;
    background: #fffafa;
}
QWidget#sidebar QPushButton:pressed {
    background: #fff2f1;
}
QWidget#sidebar QPushButton[primary="true"] {
    background: #e33f37;
    border-color: #e33f37;
    color: white;
}
QWidget#sidebar QPushButton[primary="true"]:hover {
    background: #d73730;
    border-color: #d73730;
}
QLabel#versionLabel {
    color: #858e8a;
    font-size: 11px;
}
QLabel#readyDot {
    color: #e33f37;
    font-size: 12px;
}
QLabel#readyText {
    color: #d93c34;
    font-size: 11px;
    font-weight: 800;
}

QWidget#topBar {
    background: #fbfcfb;
    border-bottom: 1px solid #e0e5e1;
}
QPushButton#topButton, QWidget#topBar QPushButton, QWidget#topBar QLineEdit, QWidget#topBar QSpinBox {
    min-height: 30px;
    padding: 0 10px;
    border-radius: 8px;
    border: 1px solid #d8ded9;
    background: #ffffff;
    color: #2d3431;
    font-weight: 700;
}
QPushButton#topButton:hover, QWidget#topBar QPushButton:hover, QWidget#topBar QLineEdit:hover, QWidget#topBar QSpinBox:hover {
    background: #fffafa;
    border-color: #edaaa5;
}
QWidget#topBar QLineEdit {
    padding-left: 12px;
    selection-background-color: #ef6c64;
}
QWidget#topBar QLineEdit:focus, QWidget#topBar QSpinBox:focus {
    border: 1px solid #e2554d;
}
QLabel#toolbarInfo {
    color: #4a514f;
    font-weight: 800;
    padding: 0 2px;
}

QSlider {
    background: transparent;
}
QSlider::groove:horizontal {
    height: 5px;
    background: #e4e7e4;
    border-radius: 3px;
    margin: 0 4px;
}
QSlider::sub-page:horizontal {
    background: #e44a42;
    border-radius: 3px;
}
QSlider::handle:horizontal {
    width: 14px;
    margin: -5px 0;
    border-radius: 7px;
    background: #ffffff;
    border: 1px solid #d6dbd7;
}

QListView#thumbnailList {
    background: #f8f9f7;
    border: 0;
    border-right: 1px solid #e0e4e0;
    padding: 18px 10px;
    color: #474e4b;
}
QListView#thumbnailList::item {
    padding: 8px 2px;
    margin-bottom: 8px;
    border: 1px solid transparent;
    border-radius: 10px;
}
QListView#thumbnailList::item:selected {
    color: #d93c34;
    border: 2px solid #e7665f;
    background: #ffffff;
}

QScrollArea {
    background: #f4f5f3;
    border: 0;
}
QLabel#pdfPage {
    background: white;
    border: 1px solid #d9dfdb;
}
PdfCanvas {
    qproperty-searchHitColor: rgba(239, 157, 152, 100);
    qproperty-currentHitColor: rgba(227, 63, 55, 150);
    qproperty-selectionColor: rgba(52, 120, 210, 90);
}

QFrame#emptyCard {
    min-width: 560px;
    min-height: 330px;
    border-radius: 22px;
    border: 2px dashed #ef9d98;
    background: #fffdfd;
}
QLabel#emptyUploadIcon {
    color: white;
    background: #e33f37;
    border-radius: 36px;
    font-size: 46px;
    font-weight: 300;
    padding-bottom: 7px;
}
QLabel#emptyTitle {
    color: #202725;
    font-size: 22px;
    font-weight: 900;
}
QLabel#emptyDesc {
    color: #7a8480;
    font-size: 14px;
}
QLabel#emptyHint {
    color: #d34a43;
    font-size: 12px;
    font-weight: 800;
}

QSplitter::handle {
    background: #e2e6e2;
}
QStatusBar {
    background: #fbfcfb;
    color: #66726d;
    border-top: 1px solid #e0e5e1;
}
)");

} // namespace

// Two ties that the order of the rules settles: a pressed primary button matches both the
// sidebar's :pressed rule and the [primary="true"] rule, which weigh the same, and the primary
// rule comes later, so the button stays red instead of turning pale. A search box both hovered and
// focused takes its border from :focus likewise. The slider's handle gets its height from a
// negative margin: 5px of groove plus 5px above and below make 15px, so a thicker groove also
// makes a taller handle.
void MainWindow::_apply_style()
{
    // Restyles the widgets that exist already, covers children added later, and replaces any sheet
    // the window had before. The property primary is matched when a widget is polished, so
    // changing it afterwards needs a repolish to show.
    setStyleSheet(STYLE_SHEET);
}
