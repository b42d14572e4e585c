// Marks the document when it runs inside the desktop shell.
try {
  if ('__VELVO__' in window) document.documentElement.classList.add('velvo');
} catch {
  // Nothing to mark.
}
