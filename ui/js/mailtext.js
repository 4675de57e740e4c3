// Texts of the defect mail to the invoice's sender. For now a placeholder:
// the defect mail is being built.
export function composeMailRequest() {}
export function defectsFor() { return []; }
