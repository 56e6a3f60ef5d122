// The log viewer itself is loaded in the page's head, before the content, so that source links
// work while the map above is still arriving. These are the names the page's markup and its
// readers call, handed to it.
function openLogViewer(filename, lineNum) {
  return logViewerOpen(filename, lineNum);
}
function decompressGzip(b64, maxBytes) {
  return decompressGzipPieces([b64], maxBytes);
}
function escapeHtml(text) {
  return escapeLogText(text);
}
function closeModal() {
  logViewerClose();
}
function closeModalOnOverlay(event) {
  logViewerCloseOnOverlay(event);
}
logViewerDataArrived();
