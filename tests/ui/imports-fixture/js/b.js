export const b = () => import('./a.js');
