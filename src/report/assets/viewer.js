// Log viewer: opens an embedded log file at a line. Each file is gzip-compressed and
// Base64-encoded in logFilesCompressed (defined just before this script); it is decompressed
// on its first opening and kept in logFiles for the rest of the page's life.
const logFiles = new Map();

// Each opening takes a number; an opening that finishes decompressing after a later one began
// leaves the dialog to the later one.
let logViewerRequest = 0;

const escapeHtmlDiv = document.createElement('div');

// The browser's own escaping of text content: &, < and > become entities.
function escapeHtml(text) {
  escapeHtmlDiv.textContent = text;
  const html = escapeHtmlDiv.innerHTML;
  escapeHtmlDiv.textContent = '';
  return html;
}

async function decompressGzip(b64) {
  const binary = atob(b64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  const stream = new DecompressionStream('gzip');
  const writer = stream.writable.getWriter();
  // A corrupt member fails the reads below; these two promises fail with it and are answered
  // there.
  writer.write(bytes).catch(() => {});
  writer.close().catch(() => {});
  const reader = stream.readable.getReader();
  const chunks = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    total += value.length;
  }
  const joined = new Uint8Array(total);
  let offset = 0;
  for (const chunk of chunks) {
    joined.set(chunk, offset);
    offset += chunk.length;
  }
  return new TextDecoder().decode(joined);
}

function compressedLogFile(filename) {
  return Object.prototype.hasOwnProperty.call(logFilesCompressed, filename)
    ? logFilesCompressed[filename]
    : '';
}

async function openLogViewer(filename, lineNum) {
  const request = ++logViewerRequest;
  const modal = document.getElementById('log-modal');
  const content = document.getElementById('modal-content');
  document.getElementById('modal-title').textContent = filename + ' (line ' + lineNum + ')';

  let text = logFiles.get(filename);
  const compressed = compressedLogFile(filename);
  if (!text && compressed) {
    content.innerHTML =
      '<div style="padding: 2rem; text-align: center; color: var(--text-secondary);">' +
      '<div>Decompressing\u2026</div></div>';
    modal.classList.add('active');
    try {
      text = await decompressGzip(compressed);
      logFiles.set(filename, text);
    } catch (err) {
      text = 'Error decompressing log file: ' + (err && err.message !== undefined ? err.message : err);
    }
    if (request !== logViewerRequest) return;
  }
  if (!text) text = 'Log file not found: ' + filename;

  // Escaping never touches a line feed, so escaping the whole text once and then splitting
  // gives each line exactly its own escaped form.
  const lines = escapeHtml(text).split('\n');
  const numbers = new Array(lines.length);
  const rows = new Array(lines.length);
  for (let i = 0; i < lines.length; i++) {
    const k = i + 1;
    const cls = k === lineNum ? 'log-line highlighted' : 'log-line';
    numbers[i] = '<div class="' + cls + '">' + k + '</div>';
    rows[i] = '<div id="line-' + k + '" class="' + cls + '">' + lines[i] + '</div>';
  }
  content.innerHTML =
    '<div class="log-viewer"><div class="line-numbers">' + numbers.join('') +
    '</div><div class="log-content">' + rows.join('') + '</div></div>';
  modal.classList.add('active');

  setTimeout(() => {
    const target = document.getElementById('line-' + lineNum);
    if (target) target.scrollIntoView({ behavior: 'smooth', block: 'center' });
  }, 100);
}

function closeModal() {
  document.getElementById('log-modal').classList.remove('active');
}

// Only a click on the dark area itself closes the dialog, not one inside it.
function closeModalOnOverlay(event) {
  if (event.target === document.getElementById('log-modal')) closeModal();
}

document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') closeModal();
});
