export * from './missing.js';
import x from 'bare-name';
export const c = x;
