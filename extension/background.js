// The service worker: listeners are added at once, as a service worker
// started by an event must find them.
import {IeService} from './lib/service.js';

const service = new IeService(chrome);
service.listen();
// To look at from the service worker's console (the browser tests read it too).
globalThis.quillent = service;
