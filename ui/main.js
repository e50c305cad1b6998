import { createApp } from 'vue';
import App from './App.vue';
import { invoke, listen } from './shell/index.js';
import './styles.css';

// The browser tests drive the bridge through this.
window.__olix = { invoke, listen };

createApp(App).mount('#app');
