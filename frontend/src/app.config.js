// The application's own settings, shared by the build (component kit theme) and the pages.
export default {
  app: {
    name: 'Lirra',
    author: 'Made by the Lirra team',
    version: '1.0',
  },
  ui: {
    colors: {
      primary: 'primary',
      secondary: 'blue',
      success: 'green',
      info: 'blue',
      warning: 'yellow',
      error: 'red',
      neutral: 'zinc',
    },
    button: { slots: { base: 'cursor-pointer' } },
    formField: { slots: { root: 'w-full' } },
    input: { slots: { root: 'w-full' } },
    textarea: { slots: { root: 'w-full', base: 'resize-none' } },
    accordion: { slots: { trigger: 'cursor-pointer', item: 'md:py-2' } },
    navigationMenu: { slots: { link: 'cursor-pointer' }, variants: { disabled: { true: { link: 'cursor-text' } } } },
  },
}
