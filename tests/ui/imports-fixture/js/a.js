// Only the import of b.js is one; the rest merely looks like an import.
import { b } from './b.js';

// import gone from './gone.js';
/* import('./gone.js') */
const text = "import('./gone.js')";
const re = /from '.\/gone.js'/;
const t = `import x from './gone.js' ${'from'} './gone.js'`;
if (b) /import('.\/gone.js')/.test(text + t + re);
export const a = import.meta.url;
