// The service worker: listeners are added at once, as a service worker
// started by an event must find them.
import {IeService} from './lib/service.js';

const service = new IeService(chrome);
service.listen();
// For the options page's diagnostics and the extension's tests.
globalThis.quillent = service;
