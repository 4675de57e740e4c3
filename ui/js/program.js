// The program's name and addresses as the page names them.
import { S } from './state.js';

export const APP_TITLE = 'LORVA | Z-Adazezav Ezizoz';
export const PRIVACY_URL = 'https://www.lorva-edv.de/datenschutz';

// The product page named in mail drafts and printouts; app_info may carry another one.
export const PRODUCT_URL = 'https://www.lorva-edv.de/r-udizodod';
export const productUrl = () => (S.info && S.info.productUrl) || PRODUCT_URL;
