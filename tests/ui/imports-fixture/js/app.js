import { a } from './a.js';
import './view.js';

export const start = () => a;
