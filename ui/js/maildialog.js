// The defect-mail dialog. For now a stub: the dialog itself is being built.
export function openMailDialog(d) { return d; }
