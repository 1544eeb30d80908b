import { createRouter, createWebHistory } from 'vue-router'

// Pages inside the sidebar layout carry meta.layout "default"; the others
// fill their window alone.
const withSidebar = { layout: 'default' }

export const routes = [
  { name: 'index', path: '/', meta: withSidebar, component: () => import('./pages/ModelsPage.vue') },
  { name: 'file', path: '/file', meta: withSidebar, component: () => import('./pages/FilePage.vue') },
  { name: 'history', path: '/history', meta: withSidebar, component: () => import('./pages/HistoryPage.vue') },
  {
    name: 'configuration',
    path: '/configuration',
    meta: withSidebar,
    component: () => import('./pages/ConfigurationPage.vue'),
  },
  { name: 'recorder', path: '/recorder', component: () => import('./pages/RecorderPage.vue') },
  { name: 'credits', path: '/credits', component: () => import('./pages/CreditsPage.vue') },
  { name: 'all', path: '/:all(.*)*', component: () => import('./pages/NotFoundPage.vue') },
]

export function createAppRouter(history = createWebHistory('/')) {
  return createRouter({ history, routes })
}
