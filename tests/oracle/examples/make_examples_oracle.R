# Reference values for the command files in examples/: the same models fitted by R on the same
# data files. Run from the repository root:
#   Rscript tests/oracle/examples/make_examples_oracle.R > tests/oracle/examples/examples_reference.txt
# The script tests of the examples compare the programs' output as a whole; these values are
# the independent check of the numbers in that output.
suppressPackageStartupMessages({
  library(sandwich); library(plm); library(survival); library(MASS); library(haven)
})
show <- function(label, x) cat(sprintf("%-34s %s\n", label, paste(formatC(x, digits = 6, format = "g"), collapse = " ")))

cars <- read.csv("examples/mtcars.csv")
dta <- as.data.frame(read_dta("examples/data/mtcars.dta"))
show("read_files csv means mpg wt hp am", colMeans(cars[, c("mpg", "wt", "hp", "am")]))
show("read_files csv sd", sapply(cars[, c("mpg", "wt", "hp", "am")], sd))
show("read_files dta means", colMeans(dta[, c("mpg", "wt", "hp", "am")]))

fit <- lm(mpg ~ wt + hp, data = cars)
show("robust ols b", coef(fit))
show("robust ols se", sqrt(diag(vcov(fit))))
show("robust HC0 se", sqrt(diag(vcovHC(fit, type = "HC0"))))
show("robust cluster(cyl) se", sqrt(diag(vcovCL(fit, cluster = ~cyl, type = "HC1"))))

g <- read.csv("examples/data/grunfeld.csv")
pg <- pdata.frame(g, index = c("firm", "year"))
fe <- plm(inv ~ value + capital, data = pg, model = "within")
re <- plm(inv ~ value + capital, data = pg, model = "random")
show("panel FE b", coef(fe)); show("panel FE se", sqrt(diag(vcov(fe))))
show("panel RE (Swamy-Arora) b", coef(re))
# The engine's random-effects model takes its variance components from the pooled and LSDV
# residuals; GLS with those components (Var[e] = 2784.458231, Var[u] = 6128.488389, T = 20):
theta <- 1 - sqrt(2784.458231 / (20 * 6128.488389 + 2784.458231))
gm <- aggregate(cbind(inv, value, capital) ~ firm, data = g, FUN = mean)
m <- gm[match(g$firm, gm$firm), ]
gls <- lm(I(inv - theta * m$inv) ~ 0 + I(rep(1 - theta, nrow(g))) + I(value - theta * m$value) +
          I(capital - theta * m$capital), data = g)
show("panel RE GLS b (const value capital)", coef(gls))

sp <- read.csv("examples/data/spector.csv")
pr <- glm(GRADE ~ GPA + TUCE + PSI, family = binomial(link = "probit"), data = sp)
xb <- predict(pr, type = "link")
X <- model.matrix(pr); q <- 2 * sp$GRADE - 1; z <- q * xb
lam <- q * dnorm(z) / pnorm(z)
H <- -t(X * (lam * (lam + xb))) %*% X  # the actual Hessian of the probit log-likelihood
show("probit b", coef(pr)); show("probit se (Hessian)", sqrt(diag(solve(-H)))); show("probit logL", logLik(pr))
xb <- predict(pr, type = "link")
show("probit APE gpa tuce psi", mean(dnorm(xb)) * coef(pr)[c("GPA", "TUCE")])
d1 <- sp; d1$PSI <- 1; d0 <- sp; d0$PSI <- 0
show("probit APE psi (discrete)", mean(predict(pr, d1, type = "response") - predict(pr, d0, type = "response")))

bc <- read.csv("examples/data/biochem.csv")
po <- glm(art ~ fem + mar + kid5 + phd + ment, family = poisson, data = bc)
show("poisson b", coef(po)); show("poisson se", sqrt(diag(vcov(po)))); show("poisson logL", logLik(po))
nb <- glm.nb(art ~ fem + mar + kid5 + phd + ment, data = bc)
nll <- function(p) {
  mu <- exp(model.matrix(nb) %*% p[1:6]); a <- p[7]
  -sum(dnbinom(bc$art, size = 1 / a, mu = mu, log = TRUE))
}
Hn <- optimHess(c(coef(nb), 1 / nb$theta), nll)
show("negbin b", coef(nb)); show("negbin se (b and alpha jointly)", sqrt(diag(solve(Hn)))); # The engine's count models take the covariance from the outer products of the scores (BHHH).
a <- 1 / nb$theta; Xn <- model.matrix(nb); mu <- fitted(nb); y <- bc$art
sb <- Xn * ((y - mu) / (1 + a * mu))
sa <- (log(1 + a * mu) - sapply(y, function(k) if (k == 0) 0 else sum(1 / (0:(k - 1) + 1 / a)))) / a^2 +
  (y - mu) / (a * (1 + a * mu))
S <- cbind(sb, sa)
show("negbin se (BHHH)", sqrt(diag(solve(crossprod(S)))))
show("negbin alpha = 1/theta", a)
show("negbin logL", logLik(nb))

lu <- read.csv("examples/data/lung.csv")
show("log-rank chi-squared by sex", survdiff(Surv(time, died) ~ sex, data = lu)$chisq)
wb <- survreg(Surv(time, died) ~ age + sex, data = lu, dist = "weibull")
show("weibull b", coef(wb)); show("weibull se", sqrt(diag(vcov(wb)))[1:3]); show("weibull sigma", wb$scale)
# The engine's model is written for log(time): its log-likelihood lacks the Jacobian term.
show("weibull logL of log(time)", logLik(wb) + sum(log(lu$time[lu$died == 1])))

slopes <- sapply(c(4, 6, 8), function(c) coef(lm(mpg ~ wt, data = cars[cars$cyl == c, ]))[2])
show("procedure slopes by cyl", slopes)
