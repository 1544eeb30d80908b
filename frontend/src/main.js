import { createApp } from 'vue'
import ui from '@nuxt/ui/vue-plugin'
import App from './App.vue'
import { createAppRouter } from './router.js'
import { followColorMode } from './theme/color-mode.js'
import './theme/main.css'

const router = createAppRouter()
followColorMode(window, router)

const app = createApp(App)
app.use(router)
app.use(ui)
router.isReady().then(() => app.mount('#app'))
