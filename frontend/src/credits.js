// The credits window's entry: its one page, which needs nothing but Vue.
import { createApp } from 'vue'
import CreditsPage from './pages/CreditsPage.vue'
import { followColorMode } from './theme/color-mode.js'
import './theme/main.css'

followColorMode(window)
createApp(CreditsPage).mount('#app')
