// The recorder window's entry. The window only ever shows its one page, so
// it loads neither the router nor the kit's application wrapper (the page
// opens no menus, tooltips or toasts): a fraction of the main window's code.
import { createApp } from 'vue'
import RecorderPage from './pages/RecorderPage.vue'
import { followColorMode } from './theme/color-mode.js'
import './theme/main.css'

followColorMode(window)
createApp(RecorderPage).mount('#app')
