import { start } from './app.js';

export const view = start;
